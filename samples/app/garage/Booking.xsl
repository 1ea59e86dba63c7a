<?xml version="1.0" encoding="UTF-8"?>
<!-- The booking the form posted, or what it still lacks, with a way back to the form. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:exsl="http://exslt.org/common" exclude-result-prefixes="exsl">
  <xsl:import href="common.xsl"/>

  <xsl:template match="/document">
    <xsl:variable name="booking" select="Booking"/>
    <xsl:variable name="work" select="$work-kinds[@code = $booking/Work]"/>
    <xsl:variable name="complete" select="$booking/Customer != '' and $booking/Plate != '' and $work"/>
    <!-- Back to the form with the values sent, URL-encoded by the server. -->
    <xsl:variable name="change" select="concat($script, '/BookingForm?', VOXA_Params/VOXA_NavigationParams)"/>
    <xsl:call-template name="page">
      <xsl:with-param name="title">
        <xsl:choose>
          <xsl:when test="$complete">Booking received</xsl:when>
          <xsl:otherwise>Booking incomplete</xsl:otherwise>
        </xsl:choose>
      </xsl:with-param>
      <xsl:with-param name="body">
        <xsl:choose>
          <xsl:when test="$complete">
            <p id="summary">Thank you, <span id="customer"><xsl:value-of select="$booking/Customer"/></span>.
              We will call you to fix a day for the
              <span id="work"><xsl:value-of select="$work"/></span>
              of <span id="plate"><xsl:value-of select="$booking/Plate"/></span>.</p>
          </xsl:when>
          <xsl:otherwise>
            <xsl:variable name="missing-tree">
              <xsl:if test="$booking/Customer = ''"><field>your name</field></xsl:if>
              <xsl:if test="$booking/Plate = ''"><field>the registration</field></xsl:if>
              <xsl:if test="not($work)"><field>the work</field></xsl:if>
            </xsl:variable>
            <p id="missing" class="missing">To book a visit, please give
              <xsl:for-each select="exsl:node-set($missing-tree)/field">
                <xsl:if test="position() &gt; 1">, </xsl:if>
                <xsl:value-of select="."/>
              </xsl:for-each>.</p>
          </xsl:otherwise>
        </xsl:choose>
        <p><a id="change" href="{$change}">Change the booking</a> | <a id="new" href="{$script}/BookingForm">New booking</a></p>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
